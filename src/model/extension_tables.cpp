/*
 * Holds the fixed extension sets: camera RAW extensions, further RAW extensions, and the input set
 * built from the RAW set plus common image types. Each set is a function-local static, built once
 * on its first call.
 */
#include "model/extension_tables.h"

namespace ketro {

const ExtensionSet& rawExtensions() {
    static const ExtensionSet extensions{"cr2", "cr3", "nef", "arw", "raf", "dng", "rw2", "orf", "pef",
                                         "srw", "x3f", "3fr", "mef", "mrw", "iiq", "fff", "rwl", "sr2",
                                         "srf", "erf", "kdc", "dcr", "k25", "mos", "nrw"};
    return extensions;
}

// This set shares k25, kdc and nrw with rawExtensions(), so a union of the two counts those only
// once.
const ExtensionSet& extraRawExtensions() {
    static const ExtensionSet extensions{"bay", "bmq", "cap", "eip", "cine", "cs1", "dc2", "drf", "dsc",
                                         "k25", "kc2", "kdc", "ia",  "mdc",  "mfw", "nrw", "obm", "ptx",
                                         "pxn", "r3d", "ra2", "rdc", "rwz",  "sti", "raw"};
    return extensions;
}

const ExtensionSet& acceptedInputExtensions() {
    // The lambda copies the RAW set and inserts ten image extensions. None of them overlaps the
    // RAW set, so the result holds 35 entries, and extraRawExtensions() is not part of it.
    static const ExtensionSet extensions = [] {
        ExtensionSet all = rawExtensions();
        all.insert({"jpg", "jpeg", "png", "heic", "heif", "tiff", "tif", "webp", "avif", "jxl"});
        return all;
    }();
    return extensions;
}

}  // namespace ketro
