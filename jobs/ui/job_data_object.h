#pragma once
// The job data a dragged job node carries: the "ZJobV100" block of the node (and its subtree) and
// the paths of its file entries as a file list, for programs that take files.

#include <wx/dataobj.h>

#include <memory>
#include <string>
#include <vector>

class CNode;

// The job clipboard format, registered by its name.
wxDataFormat GetJobDataFormat();

// The data of a drag from a job tree.
std::unique_ptr<wxDataObjectComposite> MakeJobDataObject(CNode& node);

// What a drop onto a job tree accepts: job data first, then files.
class CJobDropData : public wxDataObjectComposite {
public:
    CJobDropData();
    bool HasJobBlock() const;
    std::vector<uint8_t> GetJobBlock() const;
    std::vector<std::string> GetFileNames() const;

private:
    wxCustomDataObject* m_Job;
    wxFileDataObject* m_Files;
};
