#pragma once

class QUrl;

namespace nimbar {

// Opens a link or file in the application that handles it, so that this
// application lets it keep the front: the panel controller (when there is
// one) first gives up handing activation back to the application that had
// it, then the desktop opens the URL. Linux has no call to bring this
// application forward; the opened application comes to the front through
// the desktop's launcher. False when the desktop has nothing to open it with
// (no opener program); an opener that fails later is not seen here.
bool nimbarOpenInFront(const QUrl& url);

}  // namespace nimbar
