// The door's open Type 3 database: the table of the selected setup with its
// key and owner indexes (formats/type3_database.h), opened and closed around
// every menu action like the other database types.
#pragma once
#include "formats/type3_database.h"

namespace fenk {

extern Type3Database Type3Db;

}  // namespace fenk
