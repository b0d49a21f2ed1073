// The window with the keyboard alone and with a screen reader: the tab order, the pages, Enter and Escape, the
// focus given back after a job, and every stop's accessible name.

#include "platform/text_codec.h"
#include "platform/wide_text_win.h"
#include "support/locked_file.h"
#include "wait_for.h"
#include "window_fixture.h"

#include <gtest/gtest.h>
#include <oleacc.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace ruvelta::test {
namespace {

using namespace std::chrono_literals;

class KeyboardTest : public WindowTest {
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        open();
        window->show();
        ASSERT_TRUE(waitFor([&] { return GetForegroundWindow() == window->hwnd(); }, 5s));
        watcher.clear();  // the first start's message
    }
    void TearDown() override { CoUninitialize(); }

    // Presses the keys together, as the keyboard sends them, and lets the program's own message loop take them.
    void press(std::initializer_list<WORD> keys)
    {
        std::vector<INPUT> inputs;
        const auto add = [&](WORD key, DWORD flags) {
            INPUT input{};
            input.type = INPUT_KEYBOARD;
            input.ki.wVk = key;
            input.ki.dwFlags = flags;
            inputs.push_back(input);
        };
        for (WORD key : keys)
            add(key, 0);
        for (auto key = std::rbegin(keys); key != std::rend(keys); ++key)
            add(*key, KEYEVENTF_KEYUP);
        SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (!window->handleDialogKey(message)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
    }

    std::wstring focusName() const
    {
        for (const wchar_t* name :
             {L"PageControl1", L"PageControl2", L"btnCartera", L"btnRecibirRecibos", L"btnEnviarTickets", L"edHost",
              L"edPsw", L"btnSave", L"edProxyUser", L"edProxyPsw", L"chkEnvioAutomatico", L"BitBtn1", L"Memo1"})
            if (window->control(name) == GetFocus())
                return name;
        return L"(another window)";
    }
};

// The name a screen reader announces for a control, as oleacc gives it.
std::wstring accessibleName(HWND control)
{
    IAccessible* object = nullptr;
    if (FAILED(AccessibleObjectFromWindow(control, OBJID_CLIENT, __uuidof(IAccessible),
                                          reinterpret_cast<void**>(&object))))
        return L"(no object)";
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    std::wstring result = L"(no name)";
    if (object->get_accName(self, &name) == S_OK && name)
        result = name;
    SysFreeString(name);
    object->Release();
    return result;
}

TEST_F(KeyboardTest, TabWalksTheShownPageInOrderAndEveryStopHasItsName)
{
    struct Stop {
        const wchar_t* control;
        const wchar_t* name;  // nullptr: a tab strip, whose name Wine reports its own way
    };
    const std::vector<Stop> synchronisation = {{L"PageControl1", nullptr},
                                               {L"PageControl2", nullptr},
                                               {L"btnCartera", L"Enviar la cartera generada"},
                                               {L"BitBtn1", L"Cerrar"}};
    const std::vector<Stop> connection = {
        {L"PageControl1", nullptr},
        {L"edHost", L"Nombre de host"},
        {L"edPsw", L"Llave de conexión (empresa)"},
        {L"btnSave", L"Guardar"},
        {L"edProxyUser", L"Usuario"},
        {L"edProxyPsw", L"Contraseña"},
        {L"chkEnvioAutomatico", L"Enviar automáticamente lo que Kredanto deje en la bandeja de salida"},
        {L"BitBtn1", L"Cerrar"}};
    for (int page : {0, 1}) {
        const auto& stops = page == 0 ? synchronisation : connection;
        selectPage(L"PageControl1", page);
        SetFocus(control(L"PageControl1"));
        for (size_t i = 1; i <= stops.size(); ++i) {
            press({VK_TAB});
            const Stop& stop = stops[i % stops.size()];
            EXPECT_EQ(focusName(), stop.control) << "Tab number " << i << " on page " << page;
            if (stop.name) {
                EXPECT_EQ(accessibleName(GetFocus()), stop.name);
            }
        }
        for (size_t i = stops.size(); i-- > 0;) {
            press({VK_SHIFT, VK_TAB});
            EXPECT_EQ(focusName(), stops[i].control) << "Shift+Tab back to stop " << i << " on page " << page;
        }
    }
    // Outside the tab order, the log and the bar are still named for a reader that looks at them.
    EXPECT_EQ(accessibleName(control(L"Memo1")), L"Bitácora de procesados");
    EXPECT_EQ(accessibleName(control(L"ProgressBar1")), L"Avance del proceso");
    EXPECT_EQ(text(L"BitBtn1"), L"&Cerrar");  // the captions stay as they are
}

TEST_F(KeyboardTest, CtrlTabMovesBetweenThePagesEitherWay)
{
    SetFocus(control(L"btnCartera"));
    press({VK_CONTROL, VK_TAB});
    EXPECT_EQ(SendMessageW(control(L"PageControl1"), TCM_GETCURSEL, 0, 0), 1);
    EXPECT_TRUE(IsWindowVisible(control(L"TabSheet1")));
    EXPECT_EQ(focusName(), L"edHost");
    press({VK_CONTROL, VK_TAB});
    EXPECT_EQ(SendMessageW(control(L"PageControl1"), TCM_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(focusName(), L"PageControl2");
    press({VK_CONTROL, VK_SHIFT, VK_TAB});
    EXPECT_EQ(SendMessageW(control(L"PageControl1"), TCM_GETCURSEL, 0, 0), 1);
    EXPECT_FALSE(IsWindowVisible(control(L"TabSheet2")));
}

TEST_F(KeyboardTest, EnterPressesTheFocusedButtonOnlyAndEscapeDoesNothing)
{
    const std::u16string storedHost = window->storedHost();
    selectPage(L"PageControl1", 1);
    type(L"edHost", L"http://tecleado.example");
    SetFocus(control(L"edHost"));
    press({VK_RETURN});
    EXPECT_EQ(window->storedHost(), storedHost) << "Enter in a box pressed a button";

    press({VK_ESCAPE});
    EXPECT_TRUE(windowAlive());
    EXPECT_FALSE(takeQuit());

    SetFocus(control(L"btnSave"));
    press({VK_RETURN});
    EXPECT_EQ(window->storedHost(), u"http://tecleado.example");
    EXPECT_EQ(focusName(), L"btnSave");
    EXPECT_TRUE(watcher.seen().empty());
}

// A job that ends in the error box: once the box is answered the button that started it has the keyboard again.
TEST_F(KeyboardTest, FocusComesBackToTheJobsButtonAfterItsErrorBox)
{
    temp.write("Ruvelta/out/TICKETS_TESMORA.txt", "A,\"a\",;\r\n");
    const UnreplaceableFile held(joinPath(paths.outbox, u"TICKETS_TESMORA.txt"));
    ASSERT_TRUE(held.active());
    selectPage(L"PageControl2", 2);
    SetFocus(control(L"btnEnviarTickets"));
    watcher.clear();

    press({VK_RETURN});

    ASSERT_EQ(watcher.seen().size(), 1u);
    EXPECT_TRUE(waitFor([&] { return GetForegroundWindow() == window->hwnd(); }, 5s));
    EXPECT_EQ(focusName(), L"btnEnviarTickets");
}

}  // namespace
}  // namespace ruvelta::test
