/*
 * Runs the manager's dialogs through the UI port with each field cut to its limit, and routes the
 * store's lock-wait notices to a busy box. BusyBoxOnWait records the UI in a file-level pointer
 * and installs the wait handlers. The handler shows the box once per wait, and the end callback
 * removes it. A nested guard restores the outer UI when it is destroyed.
 */
#include "manager/manager_port.h"

#include "store/store_lock.h"

namespace fenk::manager {

namespace {

// Shared by both handlers and by every BusyBoxOnWait.
UiPort* busyUi = nullptr;
bool busyShown = false;

bool ManagerStoreWait(int64_t waitedMs, bool noticeDue) {
  if (noticeDue && busyUi && !busyShown) {
    busyUi->ShowBusyBox(BusyBoxText);
    busyShown = true;
  }
  // Giving up is still decided by the store's default wait; only the notice is added.
  return DefaultStoreWait(waitedMs, noticeDue);
}

void ManagerStoreWaitEnded() {
  if (busyShown && busyUi) busyUi->RemoveBusyBox();
  busyShown = false;
}

// Appends one row's limits rows times: Type1Keys with 5 rows of {15, 2, 2} gives 15 limits,
// matching the Form(15) of type1Keys.
void Repeat(std::vector<int>& limits, int rows, std::initializer_list<int> row) {
  for (int r = 0; r < rows; ++r) limits.insert(limits.end(), row);
}

}  // namespace

std::vector<int> DialogFieldLimits(const DialogRequest& request) {
  std::vector<int> limits;
  switch (request.id) {
    case DialogId::Selector: return {20};
    case DialogId::TitleEditor: return {60};
    case DialogId::FileToImport:
    case DialogId::FileToExport: return {12};
    case DialogId::NameOfNewFile: return {7};
    case DialogId::Type1Definition: return {7, 50, 80, 5};
    case DialogId::Type1Keys: Repeat(limits, 5, {15, 2, 2}); return limits;
    case DialogId::Type2Definition: return {7, 5, 5, 5, 50};
    case DialogId::Type2Line: Repeat(limits, 5, {1, 35, 2, 35, 2}); return limits;
    case DialogId::Type3Definition: return {92, 5, 5, 5, 50};
    // The row count comes from the request, so a page of 10 rows gives 40 limits.
    case DialogId::Type3Fields: Repeat(limits, request.rows, {1, 35, 2, 2}); return limits;
  }
  return limits;
}

Command RunFormDialog(UiPort& ui, const DialogRequest& request, Form& form) {
  const std::vector<int> limits = DialogFieldLimits(request);
  Form shown = form;
  // A short form gains empty fields and extra fields are dropped, so the port always gets exactly
  // one text per limit.
  shown.resize(limits.size());
  for (size_t i = 0; i < limits.size(); ++i)
    if (shown[i].size() > size_t(limits[i])) shown[i].resize(size_t(limits[i]));
  const Command answer = ui.RunDialog(request, shown);
  if (answer == CommandCancel) return answer;
  // Repeated after the dialog, since the port may have changed the count or the lengths.
  shown.resize(limits.size());
  for (size_t i = 0; i < limits.size(); ++i)
    if (shown[i].size() > size_t(limits[i])) shown[i].resize(size_t(limits[i]));
  form = shown;
  return answer;
}

BusyBoxOnWait::BusyBoxOnWait(UiPort& ui) : previous_(busyUi) {
  busyUi = &ui;
  SetStoreWaitHandler(&ManagerStoreWait, &ManagerStoreWaitEnded);
}

BusyBoxOnWait::~BusyBoxOnWait() {
  ManagerStoreWaitEnded();
  busyUi = previous_;
  // The store's handler is reset only when no outer guard remains.
  if (!busyUi) SetStoreWaitHandler(nullptr);
}

}  // namespace fenk::manager
