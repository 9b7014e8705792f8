// The capture-device choice: the combo box rows carry their nodes, OK keeps the chosen
// device, Cancel keeps the old one, and a row whose node is gone gives no device.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "pipes/sound_capture.h"
#include "platform/backend/backend.h"
#include "platform/win32/dialogs.h"
#include "tests/support/test_env.h"

namespace {

class CaptureDialogTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // A WAV header is enough for the device to be listed.
        WriteFile("in.wav", "RIFF");
        CaptureSourceUseWav(Path("in.wav").c_str());
        CaptureSourceUseSdl(false);
        ASSERT_TRUE(CaptureInit());
        ASSERT_EQ(CaptureDeviceCount(), 2);  // the default device and the WAV file's
        second_ = CaptureDevices()->next;
    }
    void TearDown() override {
        PlatformSetHostOption("dialog", "");
        CaptureShutdown();
        CaptureSourceUseWav("");
        CaptureSourceUseSdl(true);
        TempDirTest::TearDown();
    }
    const CaptureDevice* second_ = nullptr;
};

}  // namespace

TEST_F(CaptureDialogTest, TheComboListsTheDevicesWithTheirNodes) {
    PlatformSetHostOption("dialog", "cancel");
    ASSERT_EQ(CaptureChooseDialog(nullptr), 0);  // registers the template, chooses nothing
    EXPECT_EQ(CaptureChosenDevice(), nullptr);

    HWND dlg = CreateDialog(nullptr, IDD_CAPTURE_DEVICE, nullptr, CaptureDlgProc);  // WM_INITDIALOG fills it
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(SendDlgItemMessage(dlg, IDC_CAPTURE_DEVICES, CB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(SendDlgItemMessage(dlg, IDC_CAPTURE_DEVICES, CB_GETCURSEL, 0, 0), 0);
    int row0 = 0;
    for (const CaptureDevice* d = CaptureDevices(); d; d = d->next, ++row0) {
        char text[DIALOG_ITEM_TEXT_MAX + 1] = {};
        SendDlgItemMessage(dlg, IDC_CAPTURE_DEVICES, CB_GETLBTEXT, static_cast<WPARAM>(row0), reinterpret_cast<LPARAM>(text));
        EXPECT_STREQ(text, d->description);
        SendDlgItemMessage(dlg, IDC_CAPTURE_DEVICES, CB_SETCURSEL, static_cast<WPARAM>(row0), 0);
        EXPECT_EQ(CaptureDeviceFromDlg(dlg), d);
    }

    // A row whose data is not a node of the list names no device.
    const LRESULT row = SendDlgItemMessage(dlg, IDC_CAPTURE_DEVICES, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("gone"));
    static CaptureDevice stranger{};
    SendDlgItemMessage(dlg, IDC_CAPTURE_DEVICES, CB_SETITEMDATA, static_cast<WPARAM>(row),
                       reinterpret_cast<LPARAM>(&stranger));
    SendDlgItemMessage(dlg, IDC_CAPTURE_DEVICES, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
    EXPECT_EQ(CaptureDeviceFromDlg(dlg), nullptr);
    SendDlgItemMessage(dlg, IDC_CAPTURE_DEVICES, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    EXPECT_EQ(CaptureDeviceFromDlg(dlg), nullptr);  // no row chosen
    DestroyWindow(dlg);
}

TEST_F(CaptureDialogTest, OkKeepsTheChosenDevice) {
    PlatformSetHostOption("dialog", "device=1,ok");
    EXPECT_EQ(CaptureChooseDialog(nullptr), 1);
    EXPECT_EQ(CaptureChosenDevice(), second_);
    PlatformSetHostOption("dialog", "device=0,cancel");
    EXPECT_EQ(CaptureChooseDialog(nullptr), 0);
    EXPECT_EQ(CaptureChosenDevice(), second_);  // kept
}
