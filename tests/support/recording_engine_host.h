#pragma once
// A cell document's engine host for tests: records the command-queue dispatches, file-search
// polls and Run Schedule requests it receives, and answers the transfer-flag, task-room and
// schedule questions as scripted; an answer left unset comes from the null form.

#include <cstdint>
#include <optional>
#include <vector>

#include "celltree/cell_doc_host.h"

class RecordingEngineHost : public ICellDocEngineHost {
public:
    void RunCommandQueue(CCellNodeBase* machine) override { dispatched.push_back(machine); }
    void PollFileSearchTasks() override { ++polls; }
    uint32_t GetTransferFlags(const CCellNodeBase* command) override {
        return transferFlags ? *transferFlags : ICellDocEngineHost::GetTransferFlags(command);
    }
    bool CanStartAnotherTask(const CCellNodeBase* machine) override {
        return machineFree ? *machineFree : ICellDocEngineHost::CanStartAnotherTask(machine);
    }
    bool HasScheduleNode(const CCellNodeBase* machine) override {
        return hasSchedule ? *hasSchedule : ICellDocEngineHost::HasScheduleNode(machine);
    }
    void RunSchedule(CCellNodeBase* machine) override { scheduled.push_back(machine); }

    std::optional<uint32_t> transferFlags;
    std::optional<bool> machineFree;
    std::optional<bool> hasSchedule;
    std::vector<CCellNodeBase*> dispatched;
    std::vector<CCellNodeBase*> scheduled;
    int polls = 0;
};
