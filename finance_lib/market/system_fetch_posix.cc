// The fetch of every system but Windows is libcurl's.
#include "finance_lib/market/http_fetch.h"

namespace market {

FetchResult system_fetch(const FetchRequest& request) { return curl_fetch(request); }

}  // namespace market
