#pragma once
// String-table ids of the machine log's task lines, written by the queue and by the remote commands.

#include <cstdint>

inline constexpr uint32_t kStrQueueingTask = 20102;
inline constexpr uint32_t kStrNoParameterInformation = 20103;
inline constexpr uint32_t kStrCancellingTask = 20106;
