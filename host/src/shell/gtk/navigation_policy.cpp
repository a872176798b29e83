/*
 * Two WebKit signal handlers that restrict what the user and the page can do in the web view. One
 * decides on navigations by the address check in permissions.h; the other prunes the context menu
 * to the actions listed in keeps. Their return values matter to WebKit: TRUE from the first means
 * the decision is made, TRUE from the second suppresses the menu.
 */
#include "navigation_policy.h"

#include "shell/permissions.h"

namespace quorvane {

gboolean decide_navigation_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // A missing address is refused like a forbidden one.
      if (uri != nullptr && navigation_permitted(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      // FALSE leaves the decision to WebKit's default handling.
      return FALSE;
  }
}

namespace {

bool keeps(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
      return true;
    // Anything not listed is dropped, including actions a later WebKit may add.
    default:
      return false;
  }
}

}  // namespace

gboolean trim_context_menu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*,
                           gpointer) {
  // A copy: removing an item changes the menu's own list.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  // The last item left in the menu so far; it decides whether a following separator has something
  // to separate. With Back, separator, Copy, separator, Reload, the first separator goes because
  // nothing was kept before it, the second stays after Copy, and the check after the loop removes
  // it, leaving Copy alone.
  WebKitContextMenuItem* last_kept = nullptr;
  for (GList* entry = items; entry != nullptr; entry = entry->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(entry->data);
    // Separators stay only between kept items.
    const bool goes = webkit_context_menu_item_is_separator(item)
                          ? last_kept == nullptr || webkit_context_menu_item_is_separator(last_kept)
                          : !keeps(webkit_context_menu_item_get_stock_action(item));
    if (goes) {
      webkit_context_menu_remove(menu, item);
    } else {
      last_kept = item;
    }
  }
  // Frees only the copied list nodes; the items belong to the menu.
  g_list_free(items);
  if (last_kept != nullptr && webkit_context_menu_item_is_separator(last_kept)) {
    webkit_context_menu_remove(menu, last_kept);
  }
  return webkit_context_menu_get_n_items(menu) == 0;
}

}  // namespace quorvane
