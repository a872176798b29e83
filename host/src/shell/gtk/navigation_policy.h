#pragma once

#include <webkit/webkit.h>

namespace quorvane {

// "decide-policy" handler: navigations stay inside the program's origin and no
// new windows open; responses take WebKit's default.
gboolean decide_navigation_policy(WebKitWebView* web_view, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer);

// "context-menu" handler: the menu keeps what copies or edits text (a token
// pasted into the setup form). Reloading the page, which would leave the feed
// without the pilot's handle until the next login, and opening or downloading
// links go. A menu left with nothing is not shown (answers TRUE).
gboolean trim_context_menu(WebKitWebView* web_view, WebKitContextMenu* menu,
                           WebKitHitTestResult* hit, gpointer);

}  // namespace quorvane
