#pragma once
// Scheduling of background work.

namespace brevonix {

// Lowers the calling thread's scheduling priority, so that the user's own work (the
// interface's requests, an index being written) goes first and this thread takes the cores
// left over; threads it starts afterwards inherit the lower priority. Best effort: where the
// system refuses, nothing changes.
void lower_this_thread_priority() noexcept;

}  // namespace brevonix
