/*
 * Adds, replaces and deletes holdings, each call on its own connection with the write in a
 * transaction, and any refusal thrown before that transaction begins.
 */
#include "finance_lib/portfolio/holdings.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "finance_lib/portfolio/accounts.h"
#include "finance_lib/store/holdings.h"

namespace portfolio {

void add_holding(const std::filesystem::path& db_path, std::int64_t account_id,
                 const records::Holding& holding) {
  store::Db db = store::get_db(db_path);
  if (!takes_holdings(detail::category_of(db, account_id))) {
    throw common::Refusal(common::RefusalKind::invalid, detail::HOLDINGS_ONLY_FOR_INVESTMENT);
  }
  db.begin();
  store::insert_holding(db, account_id, holding);
  db.commit();
}

void replace_holding(const std::filesystem::path& db_path, std::int64_t holding_id,
                     const records::Holding& holding) {
  store::Db db = store::get_db(db_path);
  // Only the row's existence is tested; the account's category, which add_holding checks, is not
  // looked at again.
  if (!store::holding_exists(db, holding_id)) {
    throw common::Refusal(common::RefusalKind::not_found, detail::HOLDING_NOT_FOUND);
  }
  db.begin();
  store::update_holding(db, holding_id, holding);
  db.commit();
}

// Unlike replace_holding, this does not look the id up first, so it raises no not_found refusal
// itself.
void delete_holding(const std::filesystem::path& db_path, std::int64_t holding_id) {
  store::Db db = store::get_db(db_path);
  db.begin();
  store::delete_holding(db, holding_id);
  db.commit();
}

}  // namespace portfolio
