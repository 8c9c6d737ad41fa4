#include "data/class_admission.h"

#include <random>

#include "data/connection_string.h"
#include "data/db_error.h"

namespace tq {
namespace {

int RandomSlot(int slots) {
  thread_local std::minstd_rand pick(std::random_device{}());
  return 1 + static_cast<int>(pick() % static_cast<unsigned>(slots));
}

}  // namespace

std::string AdmissionSlotName(int slot) { return "'tq47150-slot:" + std::to_string(slot) + "'"; }

std::string AdmissionSlotTake(int slots, int first) {
  // CASE stops at the first lock it gets, so one statement takes one slot.
  std::string s = "SELECT CASE";
  for (int i = 0; i < slots; ++i) {
    const int slot = 1 + (first - 1 + i) % slots;
    s += " WHEN GET_LOCK(" + AdmissionSlotName(slot) + ", 0) = 1 THEN " + std::to_string(slot);
  }
  s += " ELSE 0 END";
  return s;
}

std::string AdmissionSlotWait(int slot, int waitSeconds) {
  return "SELECT GET_LOCK(" + AdmissionSlotName(slot) + ", " + std::to_string(waitSeconds) + ")";
}

std::string AdmissionSlotFree(int slot) { return "SELECT RELEASE_LOCK(" + AdmissionSlotName(slot) + ")"; }

bool AdmissionSlot::TryTake(int slots) {
  // Started at a slot of chance, so that classes arriving together spread
  // over the slots rather than all trying the first.
  const int taken = std::stoi(connection_.Query(AdmissionSlotTake(slots, RandomSlot(slots))).Value(0).value_or("0"));
  if (taken == 0) {
    const int slot = RandomSlot(slots);
    if (connection_.Query(AdmissionSlotWait(slot, 1)).Value(0).value_or("0") != "1") return false;
    slot_ = slot;
  } else {
    slot_ = taken;
  }
  held_ = true;
  return true;
}

AdmissionSlot::~AdmissionSlot() {
  if (slot_ == 0) return;
  try {
    connection_.Query(AdmissionSlotFree(slot_));
  } catch (...) {
    // A lost connection has freed the slot with it.
  }
}

int ClassesAtOnceOf(const std::string& connectionText) {
  const std::string text = ConnectionString(connectionText).Get("ClassesAtOnce");
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) {
    return kDefaultClassesAtOnce;
  }
  const int slots = std::stoi(text);
  return slots > kMostClassesAtOnce ? kMostClassesAtOnce : slots;
}

}  // namespace tq
