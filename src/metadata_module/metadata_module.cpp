// The entry of the metadata library (codecs/metadata/metadata_functions.h).

#include "codecs/exiv2/metadata_functions_table.h"

extern "C" __attribute__((visibility("default"))) const ketro::MetadataFunctions* ketro_metadata_functions() {
    return &ketro::exiv2MetadataFunctions();
}
