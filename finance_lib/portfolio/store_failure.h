// A failure of the store, as the layers above portfolio see it: the HTTP edge tells a damaged
// data file and a full disk from other failures by its kind, never by SQLite's wording.
#pragma once

#include "finance_lib/store/db.h"

namespace portfolio {

using StoreError = store::StoreError;
using StoreErrorKind = store::StoreErrorKind;

}  // namespace portfolio
