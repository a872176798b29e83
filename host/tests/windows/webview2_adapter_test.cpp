// The WebView2 events of the window "main", driven with small doubles of the
// event arguments, the web view and its controller that the adapter reads and
// writes (the runtime itself cannot run here).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform_error.h"
#include "platform/url_opener.h"
#include "shell/page_assets.h"
#include "shell/windows/com_callback.h"
#include "shell/windows/web_view_recovery.h"
#include "shell/windows/webview2_events.h"
#include "webview2_doubles.h"
#include "windows_test_support.h"

namespace quorvane {
namespace {

using testing::wide;

using testing::ControllerDouble;
using testing::Double;
using testing::WebViewDouble;

// Arguments of a message event, filled in by the test before it hands them to on_web_message. The
// flag is_text chooses between a string and any other value posted by a page.
struct WebMessage : Double<ICoreWebView2WebMessageReceivedEventArgs> {
  std::wstring source;
  std::wstring text;
  bool is_text = true;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return co_task_copy(source, out); }
  // Answers the same JSON string whatever the text field holds, so a handler that read the message
  // this way would never produce the call the test expects.
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* out) override {
    return co_task_copy(L"\"json\"", out);
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
    // This is the runtime's own answer for a message that is not a string. The out pointer stays
    // unwritten, so the caller has to look at the result before it reads the text.
    if (!is_text) return E_INVALIDARG;
    return co_task_copy(text, out);
  }
};

// Arguments of a navigation about to start. A navigation counts as allowed unless the handler puts
// something into cancel, because the field starts as FALSE.
struct NavigationStarting : Double<ICoreWebView2NavigationStartingEventArgs> {
  std::wstring uri;
  BOOL cancel = FALSE;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return co_task_copy(uri, out); }
  // Members the handler is not expected to need refuse and leave their out values unwritten. A
  // handler that starts to use one needs a real answer here first.
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override {
    *value = cancel;
    return S_OK;
  }
  // Keeps the BOOL as it was given. Any nonzero value means cancelled, which is why the test
  // compares the field with FALSE and not with TRUE.
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancel = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64*) override { return E_NOTIMPL; }
};

// Arguments of a page's wish for a new window. The field handled starts as FALSE, the state in
// which the runtime would open a window of its own, so the handler has to change it.
struct NewWindowRequested : Double<ICoreWebView2NewWindowRequestedEventArgs> {
  std::wstring uri;
  BOOL handled = FALSE;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return co_task_copy(uri, out); }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
    *value = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL*) override { return E_NOTIMPL; }
  // Without a deferral the handler must settle the request before it returns; it cannot put the
  // answer off.
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override {
    return E_NOTIMPL;
  }
};

// Arguments of a permission request. The state starts at DEFAULT, which is neither of the expected
// outcomes, so a handler that puts nothing fails for granted and denied kinds alike.
struct PermissionRequested : Double<ICoreWebView2PermissionRequestedEventArgs> {
  COREWEBVIEW2_PERMISSION_KIND kind{};
  COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  // The request comes from the program's own page, so a denial in the test rests on the kind of
  // permission and not on a foreign address.
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    return co_task_copy(L"http://quorvane.localhost/index.html", out);
  }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* value) override {
    *value = kind;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* value) override {
    *value = state;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE value) override {
    state = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
};

// Every setting a double of the settings records: its name and the value put.
struct Settings : ICoreWebView2Settings5 {
  // Holds only what was really put, keyed by the setting's name. As a sorted map it compares equal
  // whatever the order of the calls.
  std::map<std::string, BOOL> put;
  bool newer_runtime = true;  // one with the keys' and the pinch zoom's settings
  // Written out here because this struct derives from the SDK interface directly. The settings
  // interfaces form one chain of single inheritance, so the same pointer serves for each id. With
  // newer_runtime off, only IUnknown and the first settings interface are known, as on an old
  // runtime.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    const bool known = IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_ICoreWebView2Settings) ||
                       (newer_runtime && (IsEqualIID(id, IID_ICoreWebView2Settings2) ||
                                          IsEqualIID(id, IID_ICoreWebView2Settings3) ||
                                          IsEqualIID(id, IID_ICoreWebView2Settings4) ||
                                          IsEqualIID(id, IID_ICoreWebView2Settings5)));
    *object = known ? this : nullptr;
    return known ? S_OK : E_NOINTERFACE;
  }
  // The object lives on the test's stack. The fixed counts never reach zero, so nothing that holds
  // a reference is told that the object is gone.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
// Makes the getter and setter of one setting, with the member's name turned into the map key. A
// setting not yet put reads as TRUE. The getter asks count first because put[#name] alone would
// insert a FALSE entry, and the comparison of the whole map would then fail after a mere read.
#define SETTING(name)                                          \
  HRESULT STDMETHODCALLTYPE get_##name(BOOL* value) override { \
    *value = put.count(#name) ? put[#name] : TRUE;             \
    return S_OK;                                               \
  }                                                            \
  HRESULT STDMETHODCALLTYPE put_##name(BOOL value) override {  \
    put[#name] = value;                                        \
    return S_OK;                                               \
  }
  // The names must be spelled as in the SDK: each expands to two overrides, and a wrong name would
  // not compile. The keys' setting comes with the third settings interface and the pinch zoom's
  // with the fifth.
  SETTING(IsScriptEnabled)
  SETTING(IsWebMessageEnabled)
  SETTING(AreDefaultScriptDialogsEnabled)
  SETTING(IsStatusBarEnabled)
  SETTING(AreDevToolsEnabled)
  SETTING(AreDefaultContextMenusEnabled)
  SETTING(AreHostObjectsAllowed)
  SETTING(IsZoomControlEnabled)
  SETTING(IsBuiltInErrorPageEnabled)
  SETTING(AreBrowserAcceleratorKeysEnabled)
  SETTING(IsPasswordAutosaveEnabled)
  SETTING(IsGeneralAutofillEnabled)
  SETTING(IsPinchZoomEnabled)
#undef SETTING
  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR) override { return E_NOTIMPL; }
};

// What was clicked on. Only editable matters to these tests; it starts as FALSE, like plain page
// content.
struct ContextMenuTarget : Double<ICoreWebView2ContextMenuTarget> {
  BOOL editable = FALSE;
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_IsEditable(BOOL* value) override {
    *value = editable;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRequestedForMainFrame(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_PageUri(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_FrameUri(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_HasLinkUri(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_LinkUri(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_HasLinkText(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_LinkText(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_HasSourceUri(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_SourceUri(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_HasSelection(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_SelectionText(LPWSTR*) override { return E_NOTIMPL; }
};

// Arguments of a context menu request. The target is borrowed from the test and must outlive the
// request; null plays a runtime that cannot name the target.
struct ContextMenuRequested : Double<ICoreWebView2ContextMenuRequestedEventArgs> {
  ContextMenuTarget* target = nullptr;
  BOOL handled = FALSE;
  HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection**) override {
    return E_NOTIMPL;
  }
  // The pointer is written before the check, so with no target the caller gets both a null pointer
  // and a failure.
  HRESULT STDMETHODCALLTYPE get_ContextMenuTarget(ICoreWebView2ContextMenuTarget** out) override {
    *out = target;
    if (target == nullptr) return E_FAIL;
    // By COM's rule a getter hands out a reference that the caller releases. The double counts
    // none, but the call keeps the pair complete.
    target->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Location(POINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_SelectedCommandId(INT32) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_SelectedCommandId(INT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
    *value = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
};

// Keeps the JSON replies in the order they were posted. Text batches are dropped, since no test
// here looks at them.
struct RecordingPort : PagePort {
  std::vector<std::string> json;
  void post_text(const PageBatches::Text&) override {}
  void post_json(const std::string& value) override { json.push_back(value); }
};

// Plays a system where no browser can be started: each attempt is noted and then fails with an
// exception.
struct RecordingOpener : UrlOpener {
  std::vector<std::string> opened;
  void open_url(const std::string& url) override {
    // Noted before the throw, otherwise the attempt would leave no trace for the test to check.
    opened.push_back(url);
    throw PlatformError("no browser here");
  }
};

// The program's own page. It serves as the sender of messages, as an allowed navigation and as the
// address to load once the scripts are in.
const std::wstring page = L"http://quorvane.localhost/index.html";

// Follows one call through the channel and back. The text has the word call, the id 3, and then
// the command with its arguments; the bridge function gets the last part together with the address
// of the sending document.
TEST(WebView2Adapter, ThePagesTextMessagesReachTheBridgeWithTheirDocumentsAddress) {
  RecordingPort port;
  std::vector<std::string> calls;
  // The bridge function answers before it returns, so the reply can be checked straight after the
  // event without running a message loop. The channel uses calls and port by reference, so both
  // are declared before it.
  MessageChannel channel(
      [&](std::string_view uri, std::string_view call, Bridge::Answer answer) {
        calls.push_back(std::string(uri) + " " + std::string(call));
        answer(Reply::ok("true"));
      },
      port);
  WebMessage message;
  message.source = page;
  message.text = L"call\n3\nautostart.is_enabled\n{\"x\":\"\u00e4\"}";
  EXPECT_EQ(on_web_message(&message, channel), S_OK);
  message.is_text = false;  // JSON is never posted by the bridge script
  // A message that is no string still yields S_OK. It must add neither a call nor a reply, which
  // the two comparisons below check by expecting exactly one of each.
  EXPECT_EQ(on_web_message(&message, channel), S_OK);
  EXPECT_EQ(calls, std::vector<std::string>{"http://quorvane.localhost/index.html "
                                            "autostart.is_enabled\n{\"x\":\"\xC3\xA4\"}"});
  // The id from the message's second line comes back in the reply, so the page can match it to its
  // call.
  EXPECT_EQ(port.json, std::vector<std::string>{"{\"id\":3,\"ok\":true}"});
}

TEST(WebView2Adapter, NavigationStaysInTheProgramsOrigin) {
  RecordingPort port;
  int page_calls = 0;
  MessageChannel channel([&](auto, auto, Bridge::Answer) { ++page_calls; }, port);
  struct Case {
    std::wstring uri;
    bool cancelled;
  };
  // The fourth address begins with the same host name as the program's page, so a comparison of
  // the bare beginning would let it through; the host has to match as a whole. Local files and
  // about:blank are outside the origin too.
  const Case cases[] = {
      {page, false},
      {L"http://quorvane.localhost/", false},
      {L"https://veldmark.example/", true},
      {L"http://quorvane.localhost.evil.example/", true},
      {L"file:///C:/Windows/win.ini", true},
      {L"about:blank", true},
  };
  for (const Case& c : cases) {
    // New arguments for each case, so that a cancel put for one address cannot carry over to the
    // next.
    NavigationStarting navigation;
    navigation.uri = c.uri;
    EXPECT_EQ(on_navigation_starting(&navigation, channel), S_OK);
    EXPECT_EQ(navigation.cancel != FALSE, c.cancelled) << testing::utf8(c.uri);
  }
}

// Checks two separate decisions: every request is marked handled, and only web addresses are
// passed on to the browser, by a task that runs after the event.
TEST(WebView2Adapter, NewWindowsNeverOpenAndWebPagesGoToTheBrowserAfterTheEvent) {
  RecordingOpener opener;
  struct Case {
    std::wstring uri;
    bool to_browser;
  };
  // Both http and https go to the browser, also with a port on the loopback address. The program's
  // own page is http as well but is not handed out, and neither file nor javascript addresses
  // reach the opener.
  const Case cases[] = {
      {L"https://veldmark.example/crew", true},
      {L"http://127.0.0.1:8787/", true},
      {page, false},
      {L"file:///C:/Windows/System32/calc.exe", false},
      {L"javascript:alert(1)", false},
  };
  for (const Case& c : cases) {
    NewWindowRequested request;
    request.uri = c.uri;
    // The opener is shared by the cases, so the addresses of the previous one have to go first.
    opener.opened.clear();
    // Stands in for the window's message queue: tasks are collected here and run by the test once
    // the event function has returned.
    std::vector<std::function<void()>> posted;
    EXPECT_EQ(on_new_window_requested(
                  &request, opener,
                  [&](std::function<void()> task) { posted.push_back(std::move(task)); }),
              S_OK);
    // Holds for addresses that are opened nowhere as well, since a request left unhandled would
    // make the runtime open a window.
    EXPECT_TRUE(request.handled) << testing::utf8(c.uri);
    // Nothing that may show a dialog runs inside the event.
    EXPECT_TRUE(opener.opened.empty()) << testing::utf8(c.uri);
    // A browser that fails to start changes nothing for the page.
    for (auto& task : posted) task();
    // The opener has thrown by now if it was called, and an exception escaping from the task would
    // have failed the test before this line. A web address leaves exactly one entry, so it is not
    // tried twice; the others leave none.
    EXPECT_EQ(opener.opened, c.to_browser ? std::vector<std::string>{testing::utf8(c.uri)}
                                          : std::vector<std::string>{})
        << testing::utf8(c.uri);
  }
}

TEST(WebView2Adapter, OnlyAutoplayIsGranted) {
  // The unknown kind is in the list to show that denial is the rule and autoplay the exception,
  // not the other way round.
  const COREWEBVIEW2_PERMISSION_KIND denied[] = {
      COREWEBVIEW2_PERMISSION_KIND_MICROPHONE,        COREWEBVIEW2_PERMISSION_KIND_CAMERA,
      COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION,       COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS,
      COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ,    COREWEBVIEW2_PERMISSION_KIND_FILE_READ_WRITE,
      COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION};
  for (auto kind : denied) {
    PermissionRequested request;
    request.kind = kind;
    on_permission_requested(&request);
    // The denial must be put explicitly. Left at DEFAULT, the runtime would ask the user.
    EXPECT_EQ(request.state, COREWEBVIEW2_PERMISSION_STATE_DENY) << kind;
  }
  PermissionRequested autoplay;
  autoplay.kind = COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY;
  on_permission_requested(&autoplay);
  EXPECT_EQ(autoplay.state, COREWEBVIEW2_PERMISSION_STATE_ALLOW);
}

TEST(WebView2Adapter, TheBrowsersKeysStatusBarZoomsAndReleaseDeveloperToolsAreOff) {
  // The developer tools are the one setting that follows the argument; the other four have to be
  // off in both rounds.
  for (const bool developer_tools : {false, true}) {
    Settings settings;
    configure_web_view(&settings, developer_tools);
    // The whole map is compared, so the test also fails when a further setting is put. Add the new
    // name here when configure_web_view learns one.
    EXPECT_EQ(settings.put, (std::map<std::string, BOOL>{
                                {"AreBrowserAcceleratorKeysEnabled", FALSE},
                                {"AreDevToolsEnabled", developer_tools ? TRUE : FALSE},
                                {"IsPinchZoomEnabled", FALSE},
                                {"IsStatusBarEnabled", FALSE},
                                {"IsZoomControlEnabled", FALSE},
                            }));
  }
  // A runtime too old for the newer settings still gets the rest.
  Settings old_runtime;
  // The queries for the newer interfaces now fail with E_NOINTERFACE, and configure_web_view has
  // to carry on without them.
  old_runtime.newer_runtime = false;
  configure_web_view(&old_runtime, false);
  // Counts entries instead of reading values: the setters must not have been reached at all.
  EXPECT_EQ(old_runtime.put.count("AreBrowserAcceleratorKeysEnabled"), 0u);
  EXPECT_EQ(old_runtime.put.count("IsPinchZoomEnabled"), 0u);
  // at throws when the entry is missing, so this checks that the setting was put as well as its
  // value.
  EXPECT_EQ(old_runtime.put.at("AreDevToolsEnabled"), FALSE);
}

// Tries a text field, other content and a target that cannot be read. The last is treated like
// other content: in doubt there is no menu.
TEST(WebView2Adapter, TheMenuOpensOnlyWhereTextIsEdited) {
  ContextMenuTarget field;
  field.editable = TRUE;
  ContextMenuTarget feed;
  struct Case {
    ContextMenuTarget* target;
    bool shown;
  };
  for (const Case& c : {Case{&field, true}, Case{&feed, false}, Case{nullptr, false}}) {
    ContextMenuRequested request;
    request.target = c.target;
    EXPECT_EQ(on_context_menu_requested(&request), S_OK);
    // The sense is turned round here: the runtime shows its menu when the event is left unhandled,
    // so FALSE means shown.
    EXPECT_EQ(request.handled == FALSE, c.shown);
  }
}

// A web view that keeps each script's completion handler for the test to run.
struct ScriptedWebView : WebViewDouble {
  // Entries of scripts and added with the same index belong to the same call, which lets a test
  // answer a chosen script.
  std::vector<std::wstring> scripts;
  // Each pointer holds a reference to the handler, so the handler is still alive when the test
  // runs it after load_page_after_scripts has returned.
  std::vector<
      Microsoft::WRL::ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>>
      added;
  std::vector<std::wstring> navigated;
  HRESULT refuse_script = S_OK;  // what AddScript... answers itself
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    // A refused call records nothing and keeps no handler, so the returned failure is the only
    // news the caller ever gets of it.
    if (FAILED(refuse_script)) return refuse_script;
    scripts.emplace_back(script);
    added.emplace_back(handler);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    // Copies the address, because the caller's string need not outlive the call.
    navigated.emplace_back(uri);
    return S_OK;
  }
};

// Two scripts are answered in reverse order. After the second one's answer the page must still
// wait, and the first one's answer completes the set and starts the load.
TEST(WebView2Adapter, ThePageLoadsOnlyOnceEveryBridgeScriptIsInPlace) {
  ScriptedWebView web_view;
  std::vector<HRESULT> failures;
  load_page_after_scripts(&web_view, {L"bridge", L"links"}, page,
                          [&](HRESULT result) { failures.push_back(result); });
  EXPECT_EQ(web_view.scripts, (std::vector<std::wstring>{L"bridge", L"links"}));
  EXPECT_TRUE(web_view.navigated.empty());
  // The runtime answers in its own time and order.
  web_view.added[1]->Invoke(S_OK, L"2");
  EXPECT_TRUE(web_view.navigated.empty());
  web_view.added[0]->Invoke(S_OK, L"1");
  // Exactly one entry: the load starts once, not once for each script.
  EXPECT_EQ(web_view.navigated, std::vector<std::wstring>{page});
  EXPECT_TRUE(failures.empty());
}

// A script can fail in two ways, by a failing answer later or by a refusal of the call itself.
// Either way the page is not loaded and the failure is reported a single time.
TEST(WebView2Adapter, AScriptThatCannotBeAddedFailsTheLoadOnce) {
  ScriptedWebView answered_failure;
  std::vector<HRESULT> failures;
  load_page_after_scripts(&answered_failure, {L"bridge", L"links"}, page,
                          [&](HRESULT result) { failures.push_back(result); });
  answered_failure.added[0]->Invoke(E_ACCESSDENIED, nullptr);
  // A late success after the failure must neither start the load nor report anything more.
  answered_failure.added[1]->Invoke(S_OK, L"2");
  EXPECT_TRUE(answered_failure.navigated.empty());
  EXPECT_EQ(failures, std::vector<HRESULT>{E_ACCESSDENIED});

  ScriptedWebView refused;
  // Now both calls would be refused at once and no handler will run, yet the list must hold one
  // failure and not two.
  refused.refuse_script = E_INVALIDARG;
  failures.clear();
  load_page_after_scripts(&refused, {L"bridge", L"links"}, page,
                          [&](HRESULT result) { failures.push_back(result); });
  EXPECT_TRUE(refused.navigated.empty());
  EXPECT_EQ(failures, std::vector<HRESULT>{E_INVALIDARG});
}

// A controller that records what the shell asked of it.
struct RecordingController : ControllerDouble {
  int focus_moves = 0;
  // Starts as FALSE so that a TRUE found later proves that the shell put it.
  BOOL visible = FALSE;
  // Empty until bounds are put, which tells no call apart from a call with an empty rectangle.
  std::optional<RECT> bounds;
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
    ++focus_moves;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL value) override {
    visible = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT value) override {
    bounds = value;
    return S_OK;
  }
};

TEST(WebView2Adapter, TheWebViewTakesTheFocusOnlyFromItsOwnForegroundWindow) {
  // The handles are made-up numbers. The foreground window is passed in as an argument, so the
  // decision can be tested by comparing values, without real windows.
  const HWND window = reinterpret_cast<HWND>(0x1000);
  const HWND game = reinterpret_cast<HWND>(0x2000);
  struct Case {
    HWND foreground;
    int focus_moves;
  };
  // Null is a real case: Windows reports no foreground window while the activation passes from one
  // window to another.
  for (const Case& c : {Case{window, 1}, Case{game, 0}, Case{nullptr, 0}}) {
    RecordingController controller;
    focus_web_view(&controller, window, c.foreground);
    EXPECT_EQ(controller.focus_moves, c.focus_moves) << c.foreground;
  }
}

// Hidden, the page's timers would be throttled and the MAYDAY poll would lose
// its beat: the web view stays visible whatever the window does.
TEST(WebView2Adapter, TheWebViewStaysVisibleWhileTheWindowIsMinimized) {
  // The same rectangle is given in each case, so only the kind of resize can decide whether it is
  // used.
  const RECT client{0, 0, 1000, 680};
  struct Case {
    WPARAM size_kind;
    bool bounds_put;
  };
  for (const Case& c :
       {Case{SIZE_RESTORED, true}, Case{SIZE_MAXIMIZED, true}, Case{SIZE_MINIMIZED, false}}) {
    RecordingController controller;
    fit_web_view(&controller, c.size_kind, client);
    EXPECT_EQ(controller.visible, TRUE) << c.size_kind;
    // Without a put the empty rectangle is used, with 0 as its right edge; with one the edge is
    // 1000. Minimized must give 0, since the web view keeps its old bounds then.
    EXPECT_EQ(controller.bounds.value_or(RECT{}).right, c.bounds_put ? 1000 : 0) << c.size_kind;
  }
}

TEST(WebView2Recovery, ABusyCreationIsTriedAgainForAboutTenSecondsThenTheStartFails) {
  using std::chrono::milliseconds;
  // The time is handed in with each call, so the test moves a clock of its own forward and never
  // sleeps.
  const auto start = WebViewCreationRetry::Clock::now();
  const HRESULT busy = HRESULT_FROM_WIN32(ERROR_BUSY);
  const HRESULT invalid_state = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  WebViewCreationRetry retry;
  std::vector<milliseconds> pauses;
  auto now = start;
  // An empty result means the retry has given up and ends the loop. Adding each pause to now plays
  // attempts that fail immediately.
  while (auto pause = retry.after_failure(busy, now)) {
    pauses.push_back(*pause);
    now += *pause;
    // Stops the test if the retry never gives up; the loop would otherwise run forever.
    ASSERT_LT(pauses.size(), 100u);
  }
  // Growing pauses up to two seconds, for ten seconds in all.
  ASSERT_GE(pauses.size(), 6u);
  EXPECT_EQ(pauses[0], milliseconds(100));
  EXPECT_EQ(pauses[1], milliseconds(200));
  EXPECT_EQ(pauses.back(), milliseconds(2000));
  // Pauses of 100, 200, 400, 800 and 1600 ms and then four of 2000 ms, for instance, make 11.1 s
  // and would pass. The upper limit leaves room for a last pause that begins shortly before the
  // tenth second.
  EXPECT_GE(now - start, std::chrono::seconds(10));
  EXPECT_LT(now - start, std::chrono::seconds(13));

  // A failure no later attempt mends ends the start at once; an invalid state
  // is mended only by an old copy that ends meanwhile. After a success the next
  // busy spell starts afresh.
  struct Case {
    HRESULT result;
    bool old_copy_ending;
    bool tried_again;
  };
  for (const Case& c :
       {Case{busy, false, true}, Case{E_ABORT, false, true}, Case{invalid_state, true, true},
        Case{invalid_state, false, false}, Case{E_ACCESSDENIED, true, false},
        Case{HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), false, false}}) {
    WebViewCreationRetry fresh;
    // Begins a busy spell at start and ends it with a success. The next failure comes 30 seconds
    // after the first, far beyond the ten seconds, so the busy case is tried again only if the
    // success cleared the old spell.
    fresh.after_failure(busy, start);
    fresh.succeeded();
    // The invalid state appears with both values of the flag and only the ending old copy makes it
    // worth a retry. Denied access stays final even with that flag set.
    EXPECT_EQ(fresh.after_failure(c.result, start + std::chrono::seconds(30), c.old_copy_ending)
                  .has_value(),
              c.tried_again)
        << std::hex << c.result << " " << c.old_copy_ending;
  }
}

// The environment's word that the old browser has ended lets the new web view
// be made at once; without it, the wait ends after ten seconds.
TEST(WebView2Recovery, ANewWebViewWaitsForTheOldBrowsersEndAtMostTenSeconds) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  const auto start = OldBrowserExit::Clock::now();
  OldBrowserExit old_browser;
  // With no exit awaited there is nothing to wait for, so the very first web view is not delayed.
  EXPECT_EQ(old_browser.left(start), milliseconds(0));  // no browser ended

  old_browser.began(start);
  // One of the ten seconds has passed, which leaves 9000 ms.
  EXPECT_EQ(old_browser.left(start + seconds(1)), milliseconds(9000));
  old_browser.ended();
  EXPECT_EQ(old_browser.left(start + seconds(1)), milliseconds(0));

  // A second wait must get its full ten seconds although the first one was ended early. It runs
  // out at 70 s, so 1 ms is left at 69.999 s and nothing, not a negative time, at 70 s.
  old_browser.began(start + seconds(60));
  EXPECT_EQ(old_browser.left(start + milliseconds(69'999)), milliseconds(1));
  EXPECT_EQ(old_browser.left(start + seconds(70)), milliseconds(0));
}

TEST(WebView2Recovery, OnceThePageHasLoadedNoCreationFailureEndsTheProgram) {
  const auto start = WebViewCreationRetry::Clock::now();
  WebViewCreationRetry retry;
  retry.page_loaded();
  // An empty result would not equal any duration, so these comparisons also check that the retry
  // goes on. The first pause is the usual 100 ms.
  EXPECT_EQ(retry.after_failure(E_ABORT, start), std::chrono::milliseconds(100));
  // This failure would end the start before the page had loaded; afterwards it only means the long
  // pause of a minute.
  EXPECT_EQ(retry.after_failure(E_ACCESSDENIED, start), std::chrono::milliseconds(60000));
  // Five minutes are well past the ten second limit, and still the answer is a pause and not the
  // end.
  EXPECT_EQ(retry.after_failure(E_ABORT, start + std::chrono::minutes(5)),
            std::chrono::milliseconds(60000));
}

TEST(WebView2Recovery, ARendererIsGivenUpOnOnlyWhenItStaysUnresponsive) {
  using std::chrono::seconds;
  const auto start = UnresponsiveRenderer::Clock::now();
  UnresponsiveRenderer renderer;
  // A busy script: a report every five seconds, with a gap between two spells.
  for (int at : {0, 5, 10, 15, 20, 25}) EXPECT_FALSE(renderer.reported(start + seconds(at))) << at;
  // The silence of 35 seconds after the report at 25 breaks the spell. Had the counting gone on,
  // the reports here would have been enough to give up.
  for (int at : {60, 65, 70, 75, 80, 85})
    EXPECT_FALSE(renderer.reported(start + seconds(at))) << at;
  // The seventh report in a row, 30 seconds after the spell began at 60, is the first to give the
  // renderer up. The spell from 0 to 25 had only six.
  EXPECT_TRUE(renderer.reported(start + seconds(90)));
  // Counted anew after the page was loaded again.
  EXPECT_FALSE(renderer.reported(start + seconds(95)));
  renderer.reset();
  // Comes 31 seconds after the report at 95. With the reset in between it is the first report of a
  // new spell.
  EXPECT_FALSE(renderer.reported(start + seconds(126)));
}

}  // namespace
}  // namespace quorvane
