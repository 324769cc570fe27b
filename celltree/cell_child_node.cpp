/*
 * Keeps the three extra texts in one array: reading copies slots 0 to 2 in argument order, and
 * setting replaces all three together.
 */
#include "celltree/cell_child_node.h"

void CCellChildNodeBase::GetExtraTexts(std::string* text1, std::string* text2, std::string* text3) const {
    if (text1 != nullptr)
        *text1 = m_ExtraTexts[0];
    if (text2 != nullptr)
        *text2 = m_ExtraTexts[1];
    if (text3 != nullptr)
        *text3 = m_ExtraTexts[2];
}

void CCellChildNodeBase::SetExtraTexts(const std::string& text1, const std::string& text2, const std::string& text3) {
    m_ExtraTexts = {text1, text2, text3};
}
