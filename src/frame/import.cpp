#include "frame/import.h"

namespace orvane {

// Empty until the import is built.
void pick_import_file(App& /*app*/) {}

}  // namespace orvane
