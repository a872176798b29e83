/*
 * Builds WebKit context menus from lists of stock actions, has trim_context_menu cut them down in
 * place and compares what is left with a second list. One loop runs every case through the same
 * steps: append, trim, read back, compare. The return value is checked too, as it must be true
 * just when nothing remains.
 */
#include <gtest/gtest.h>

#include <vector>

#include "shell/gtk/navigation_policy.h"

namespace quorvane {
namespace {

// What WebKit offers on a right click, and what of it the program shows.
TEST(ContextMenu, KeepsWhatCopiesOrEditsTextAndDropsWhatReloadsOrLeavesThePage) {
  // WebKit reports NO_ACTION as the stock action of a separator, so this value stands for one in
  // both lists.
  constexpr WebKitContextMenuAction separator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;
  // Separators are tidied too: after "selected text" loses Reload, the one behind Copy has nothing
  // to divide and goes, and in "the token field" two in a row become one.
  const struct {
    const char* where;
    std::vector<WebKitContextMenuAction> offered;
    std::vector<WebKitContextMenuAction> shown;  // empty: no menu at all
  } cases[] = {
      {"the feed",
       {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
        WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD},
       {}},
      {"a crew link",
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD},
       {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD}},
      {"selected text",
       {WEBKIT_CONTEXT_MENU_ACTION_COPY, separator, WEBKIT_CONTEXT_MENU_ACTION_RELOAD},
       {WEBKIT_CONTEXT_MENU_ACTION_COPY}},
      {"the token field",
       {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_DELETE, separator,
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, separator, separator,
        WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI},
       {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_DELETE, separator,
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, separator, WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI}},
  };
  for (const auto& c : cases) {
    WebKitContextMenu* menu = webkit_context_menu_new();
    for (WebKitContextMenuAction action : c.offered) {
      webkit_context_menu_append(
          menu, action == separator ? webkit_context_menu_item_new_separator()
                                    : webkit_context_menu_item_new_from_stock_action(action));
    }
    // With null for the other arguments, the result can rest on the menu's items alone.
    const gboolean hidden = trim_context_menu(nullptr, menu, nullptr, nullptr);
    std::vector<WebKitContextMenuAction> shown;
    for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next) {
      shown.push_back(
          webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(item->data)));
    }
    EXPECT_EQ(shown, c.shown) << c.where;
    // A context-menu handler that returns TRUE keeps WebKit from opening the menu.
    EXPECT_EQ(hidden, c.shown.empty()) << c.where;
    g_object_unref(menu);
  }
}

}  // namespace
}  // namespace quorvane
