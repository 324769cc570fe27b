#pragma once
// The application's two task events, read by every cell document and its task threads:
//
//   stop request: set by the stop-all (CancelAllCellDocuments), cleared by the start-all; while it
//                 is set a drain of a document's hint queue delivers at most 101 hints.
//   abort:        set when the user asks the processing dialog to cancel (a negative progress or
//                 its Cancel button), cleared by the stop-all and the start-all, and again when a
//                 forced termination ends. It is the cancel event handed to the nodes' Cancel and
//                 PollTasks walks.
//
// Both are manual-reset events that live for the whole process (any thread may read or set them).

#include "platform/event.h"

const platform::Event& GetStopRequestEvent();
const platform::Event& GetAbortEvent();

inline bool IsStopRequested() { return GetStopRequestEvent().IsSet(); }
