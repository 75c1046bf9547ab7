// The manager's swappable state lives in one arena: a single range of
// address space whose used part is the image that the shell writes out
// before a child runs and reads back after it. While the image is out the
// arena's pages are given back to the system (the memory block is shrunk),
// so nothing of the old state can be read by accident; growing them back
// gives zeroed pages that the swap-in fills.
//
// The arena is a std::pmr::memory_resource, so the manager keeps its state
// in it with pmr containers and objects made by New:
//
//   SwapArena arena;
//   auto* state = arena.New<ManagerState>(&arena);   // holds pmr strings,
//   state->names.push_back("PHONES");                 // vectors, ... in the arena
//
// Memory is handed out upwards from the base; only the block handed out last
// can be given back (a monotonic arena). State that churns should sit on a
// std::pmr::unsynchronized_pool_resource made with New and given this arena
// as its upstream, so that its bookkeeping lies in the arena too.
//
// Invariants: Used() <= Committed() <= Capacity(); the pages of
// [Base(), Base() + Committed()) are readable and writable while Resident().
// Nothing may allocate from or touch the arena while it is not resident.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <new>
#include <utility>

namespace fenk::shell {

class SwapArena : public std::pmr::memory_resource {
 public:
  static constexpr size_t DefaultCapacity = size_t(64) << 20;

  // Reserves capacity bytes of address space; pages are committed as the
  // used part grows. Throws std::bad_alloc when the space cannot be had.
  explicit SwapArena(size_t capacity = DefaultCapacity);
  ~SwapArena() override;
  SwapArena(const SwapArena&) = delete;
  SwapArena& operator=(const SwapArena&) = delete;

  // Constructs a T in the arena. The arena never runs destructors.
  template <typename T, typename... Args>
  T* New(Args&&... args) {
    return new (allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
  }

  uint8_t* Base() const { return base_; }
  // Bytes from the base to the top of the used part: the image.
  size_t Used() const { return used_; }
  size_t Committed() const { return committed_; }
  size_t Capacity() const { return capacity_; }
  bool Resident() const { return resident_; }

  // Gives the committed pages back to the system; their contents are gone.
  // False when the system refused (the arena is then still resident).
  bool Release();
  // Commits the pages again, zeroed. False when the memory cannot be had;
  // the arena is then unusable.
  bool Regrow();

 private:
  void* do_allocate(size_t bytes, size_t alignment) override;
  void do_deallocate(void* p, size_t bytes, size_t alignment) override;
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override;
  bool CommitUpTo(size_t size);

  uint8_t* base_ = nullptr;
  size_t capacity_ = 0;
  size_t committed_ = 0;
  size_t used_ = 0;
  size_t lastBlock_ = 0;  // offset of the block handed out last
  bool resident_ = true;
};

}  // namespace fenk::shell
