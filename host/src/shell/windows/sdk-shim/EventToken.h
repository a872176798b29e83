// WebView2.h includes <EventToken.h> by its Windows SDK spelling; MinGW-w64
// ships the same declarations in lower case, and the cross build's file system
// tells the two apart.
#include <eventtoken.h>
