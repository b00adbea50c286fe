#pragma once
// The process groups a studio starts, recorded in its runtime folder, so that the next start
// ends what a studio that died left running: a child's own children have no parent-death
// signal of their own.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>

namespace brevonix::platform {

// From now on every group the launcher starts for the studio is recorded in
// "`folder`/child-groups-{pid}-{start}" (this process's pid and start time), with the start
// time of its leader. Throws IoError when the record cannot be created.
void record_child_groups_in(const std::filesystem::path& folder);

// Removes this process's record at a clean end: what a studio leaves running on purpose (a
// clipboard tool still serving what was copied) is no leftover of a crash.
void forget_child_groups();

// Called by the launcher for each child that leads a group ending with the studio.
void note_child_group(pid_t pgid);

// Ends what the records of studios no longer running name: each process still in a recorded
// group and in that studio's session that started no earlier than the group's leader, unless
// the group's number now belongs to another process. Records of this boot's running studios stay; the others are
// removed. Returns the number of processes killed; never throws.
std::size_t end_leftover_child_groups(const std::filesystem::path& folder);

}  // namespace brevonix::platform
