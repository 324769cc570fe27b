/*
 * Keeps the two format ids in one shared object and walks them by a position that starts at 1 and
 * ends at 0; until RegisterFormats has run, both ids are 0 and no offered format matches.
 */
#include "jobs/job_clipboard_formats.h"

#include <algorithm>

#include "celltree/cell_clipboard.h"
#include "jobs/job_nodes.h"

bool CJobClipboardFormats::RegisterFormats() {
    m_JobFormat = RegisterClipboardFormatName(kJobClipboardFormatName);
    m_FileDropFormat = kFileDropFormat;
    return true;
}

uint32_t CJobClipboardFormats::GetNextFormat(int& pos) const {
    switch (pos) {
    case 1: pos = 2; return m_JobFormat;
    case 2: pos = 0; return m_FileDropFormat;
    default: pos = 0; return 0;
    }
}

CJobClipboardFormats& GetJobClipboardFormats() {
    static CJobClipboardFormats formats;
    return formats;
}

bool HasJobClipboardFormat(std::span<const uint32_t> offered) {
    const CJobClipboardFormats& formats = GetJobClipboardFormats();
    int pos = formats.GetStartPosition();
    while (pos != 0) {
        // GetNextFormat moves pos before it returns, so the second format is still tested although
        // pos is already 0.
        const uint32_t id = formats.GetNextFormat(pos);
        if (id != 0 && id != formats.GetFileDropFormat() && std::ranges::find(offered, id) != offered.end())
            return true;
    }
    return false;
}
