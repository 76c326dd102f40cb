// The settings record in the database: the JSON text of the row "app" of
// the settings table. Nothing caches it; every reader loads it and every
// writer saves it whole. Rules stored before the finance document types
// existed (financeVersion 0) get those types at every load until the next
// save stores them with financeVersion 1.
#pragma once

#include <functional>

#include "common/result.h"
#include "store/settings.h"
#include "store/store.h"

namespace tarnel::store {

// The stored record, or the defaults when there is no row (nothing is
// written then). AppError::Db for a database failure, AppError::Json when
// the stored text is not a settings record.
Result<Settings> load_settings(Store& store);

// Stores the whole record. A threshold that is not finite is refused
// (AppError::Invalid) before anything is written: stored as null it would
// make every later load fail.
Result<void> save_settings(Store& store, const Settings& settings);

// Loads, changes and saves the record in one BEGIN IMMEDIATE transaction, so
// that two writers (the desktop program and the assistant connector, or two
// threads) never lose each other's change. For every read-modify-write other
// than the page's whole-record save. `change` may refuse with an error, and
// then nothing is saved. It runs while the store is locked, so it must not
// call the store itself (the lock is not re-entrant). Gives the record as
// saved.
Result<Settings> modify_settings(Store& store, const std::function<Result<void>(Settings&)>& change);

// The finance additions on `naming` in place (Quote after Bill, Estimate
// after Quote, Pay Stub after Statement, Payslip after Pay Stub, each unless
// a rule for it exists), then financeVersion 1. load_settings applies them
// when financeVersion is 0.
void apply_finance_additions(NamingRules& naming);

// The naming rules to apply to one file: a deep copy of the settings' rules.
NamingRules naming_rules_in_effect(const NamingRules& naming);

}  // namespace tarnel::store
