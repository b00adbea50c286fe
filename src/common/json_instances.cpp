#include "common/json_instances.h"

// The ordered type is instantiated in ordered_json_instances.cpp: each takes long to compile,
// and two units build side by side.
template class nlohmann::basic_json<>;
