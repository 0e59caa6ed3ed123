// Handles of GLib, GObject and colord, as their C ABI defines them.
#pragma once

namespace CMM {
namespace glib {

// GPtrArray: its public fields lead the structure.
struct PtrArray {
    void** pdata;
    unsigned int len;
};

using Bool = int;          // gboolean
using Cancellable = void;  // GCancellable
using Error = void;        // GError

}  // namespace glib
}  // namespace CMM
