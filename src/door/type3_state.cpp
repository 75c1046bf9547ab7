/*
 * Two helpers over Type3Db: a table accessor that first enters the read step of the database's
 * lock, and a numeric check of one field's text against that field's decimals and length.
 */
#include "door/type3_state.h"

#include "door/prompts.h"

namespace fenk {

DbfTable& Type3TableInStep() {
  EnterStoreStep(Type3Db.lock);
  return Type3Db.table;
}

bool CheckNumericInput(int field) {
  DbfTable& table = Type3Db.table;
  if (field < 1 || field > table.UsedFields) return false;
  return CheckNumericText(table.FieldText[size_t(field)], table.field(field).decimals(), table.field(field).length());
}

}  // namespace fenk
