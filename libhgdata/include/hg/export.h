// Symbol visibility of the data model library: everything is hidden unless marked here.
#pragma once

#define HGDATA_API __attribute__((visibility("default")))
