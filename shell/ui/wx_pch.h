// Precompiled header of the window layer: the wxWidgets headers every ui file uses.
#pragma once
#include <wx/bmpbndl.h>
#include <wx/docmdi.h>
#include <wx/docview.h>
#include <wx/listctrl.h>
#include <wx/splitter.h>
#include <wx/treectrl.h>
#include <wx/wx.h>
