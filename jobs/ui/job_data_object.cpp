/*
 * Packs a dragged job node into data objects and unpacks what a drop delivers. MakeJobDataObject
 * fills a composite with the node's block and, where the node yields file paths, a file list.
 * CJobDropData offers the same two formats empty, and its getters read whichever one the drop has
 * filled.
 */
#include "jobs/ui/job_data_object.h"

#include "jobs/job_doc.h"
#include "jobs/job_nodes.h"
#include "security/ui/wx_text.h"

wxDataFormat GetJobDataFormat() {
    return wxDataFormat(wxString(kJobClipboardFormatName.data(), kJobClipboardFormatName.size()));
}

std::unique_ptr<wxDataObjectComposite> MakeJobDataObject(CNode& node) {
    auto data = std::make_unique<wxDataObjectComposite>();
    auto* job = new wxCustomDataObject(GetJobDataFormat());
    const std::vector<uint8_t> block = node.CopyToGlobal();
    job->SetData(block.size(), block.data());
    // Add hands the object over to the composite, which deletes it; true makes the job block the
    // preferred format.
    data->Add(job, true);
    std::vector<std::string> paths;
    CJobDoc::GetFilePaths(&node, paths);
    if (!paths.empty()) {
        auto* files = new wxFileDataObject;
        for (const std::string& path : paths)
            files->AddFile(ToWx(path));
        data->Add(files);
    }
    return data;
}

CJobDropData::CJobDropData() : m_Job(new wxCustomDataObject(GetJobDataFormat())), m_Files(new wxFileDataObject) {
    Add(m_Job, true);
    Add(m_Files);
}

// GetReceivedFormat tells which part the drop filled, so a file drop fails here and its names are
// read instead.
bool CJobDropData::HasJobBlock() const { return GetReceivedFormat() == GetJobDataFormat() && m_Job->GetSize() > 0; }

std::vector<uint8_t> CJobDropData::GetJobBlock() const {
    const auto* bytes = static_cast<const uint8_t*>(m_Job->GetData());
    return bytes == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(bytes, bytes + m_Job->GetSize());
}

std::vector<std::string> CJobDropData::GetFileNames() const {
    std::vector<std::string> names;
    for (const wxString& name : m_Files->GetFilenames())
        names.push_back(ToUtf8(name));
    return names;
}
