/*
 * Holds the single compiled copy of the ordered JSON type.
 */
#include "common/json_instances.h"

template class nlohmann::basic_json<nlohmann::ordered_map>;
