// The processing dialog without a window, pressing Cancel at once when asked to.
#pragma once

#include "celltree/cancel_dialog.h"

namespace engine_test {

class CancellingWindow : public HeadlessCancelDialogWindow {
public:
    bool pressCancel = false;

protected:
    void OnTick(CCancelProcessDialog& dialog) override {
        if (pressCancel)
            dialog.OnCancel();
    }
};

}  // namespace engine_test
