// Loading of optional system libraries by file name, with every function bound by name.
#pragma once

#include <hgsys/DynamicLibrary.h>

using MiDynamicLibrary = hgsys::DynamicLibrary;
