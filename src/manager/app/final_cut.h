// The screen library, included in one place: the C++ and system headers it
// needs come first (clang does not compile it otherwise).
#pragma once
#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <final/final.h>
