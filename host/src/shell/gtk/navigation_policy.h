#pragma once

#include <webkit/webkit.h>

namespace quorvane {

// "decide-policy" handler: navigations stay inside the program's origin and no
// new windows open; responses take WebKit's default.
gboolean decide_navigation_policy(WebKitWebView* web_view, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer);

}  // namespace quorvane
