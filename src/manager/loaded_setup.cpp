// The selector's list, LoadSetup and the name rules (bodies follow).
#include "manager/loaded_setup.h"
