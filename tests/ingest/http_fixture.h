#pragma once
// The download tests' loopback server, shared with the HTTP client's tests.
#include "support/loopback_http_server.h"
