#pragma once
// The two JSON value types are instantiated once (json_instances.cpp and
// ordered_json_instances.cpp) instead of in every unit that uses them: their parser,
// serialiser and tree operations were most of each unit's code and compile time. The core's precompiled header carries this header to every unit of
// the core, its tests and benchmarks. The window module keeps its own hidden copies and does
// not include it (it would then need the program to export these symbols).
#include <nlohmann/json.hpp>

extern template class nlohmann::basic_json<>;
extern template class nlohmann::basic_json<nlohmann::ordered_map>;
