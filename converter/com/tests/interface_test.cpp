// The interface's shape as a client compiled against it sees it: slot
// positions, dispatch identifiers and the name map.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>

#include "zen/qxfc/dispatch.h"

using namespace zen::qxfc;

namespace {

// Itanium C++ ABI: a pointer to a virtual member holds 1 + the byte offset
// of its entry in the virtual table.
template <class F>
long Slot(F fn) {
  // The copy below reads exactly two words, so a pointer to member of any other size must stop the
  // build.
  static_assert(sizeof(F) == 2 * sizeof(intptr_t));
  intptr_t words[2];
  std::memcpy(words, &fn, sizeof words);
  EXPECT_EQ(words[0] & 1, 1) << "not a virtual member";
  // With 8-byte pointers the entry in slot 7 lies at offset 56 and the word holds 57, so (57 - 1)
  // / 8 gives 7 back.
  return static_cast<long>((words[0] - 1) / static_cast<intptr_t>(sizeof(void*)));
}

TEST(Interface, SlotsAsCountedFromTheTable) {
  // Seven IUnknown and IDispatch entries come first.
  EXPECT_EQ(Slot(&IQxVsffFc::Invoke), 6);
  EXPECT_EQ(Slot(&IQxVsffFc::Open), 7);
  EXPECT_EQ(Slot(&IQxVsffFc::Close), 8);
  EXPECT_EQ(Slot(&IQxVsffFc::get_CurrentSegment), 34);
  EXPECT_EQ(Slot(&IQxVsffFc::put_CurrentSegment), 35);
  EXPECT_EQ(Slot(&IQxVsffFc::Open2), 187);
  // The 246 members counted in the next test fill slots 7 to 252, so this is the last entry of the
  // table.
  EXPECT_EQ(Slot(&IQxVsffFc::get_DrpMACAddress), 252);
}

TEST(Interface, MembersAndDispids) {
  int gets = 0, puts = 0, methods = 0;
  // The key is the pair, because the get and the put of one property share a dispatch identifier,
  // as 29 does further down.
  std::set<std::pair<int, int>> seen;
  for (const MemberEntry& m : kMembers) {
    EXPECT_TRUE(seen.insert({m.dispid, static_cast<int>(m.kind)}).second) << m.name;
    gets += m.kind == MemberKind::Get;
    puts += m.kind == MemberKind::Put;
    methods += m.kind == MemberKind::Method;
  }
  EXPECT_EQ(gets + puts + methods, 246);
  EXPECT_EQ(puts, 55);
  EXPECT_EQ(DISPID_Convert, 55);
  EXPECT_EQ(DISPID_Open2, 132);
  EXPECT_EQ(DISPID_DrpMACAddress, 191);
}

TEST(Interface, NamesAreFoundWithoutRegardToCase) {
  EXPECT_EQ(FindDispid(u"Convert"), 55);
  EXPECT_EQ(FindDispid(u"convert"), 55);
  EXPECT_EQ(FindDispid(u"CONVERT"), 55);
  EXPECT_EQ(FindDispid(u"drpmacaddress"), 191);
  EXPECT_EQ(FindDispid(u"Open"), 1);
  // A mere prefix of a known name must not match, nor may the empty name or a name with an extra
  // non-ASCII character.
  EXPECT_EQ(FindDispid(u"Conver"), zen::com::DISPID_UNKNOWN);
  EXPECT_EQ(FindDispid(u""), zen::com::DISPID_UNKNOWN);
  EXPECT_EQ(FindDispid(u"Convert\u00e9"), zen::com::DISPID_UNKNOWN);
}

TEST(Interface, FlagsSelectTheEntry) {
  using namespace zen::com;
  // Identifiers 0 and 192 lie just outside the range in use. When method and get are asked for
  // together, a property yields its get entry.
  struct Case {
    DISPID id;
    uint16_t flags;
    bool found;
    MemberKind kind;
  } cases[] = {
      {55, DISPATCH_METHOD, true, MemberKind::Method},
      {55, DISPATCH_PROPERTYGET, false, MemberKind::Method},
      {29, DISPATCH_PROPERTYGET, true, MemberKind::Get},
      {29, DISPATCH_PROPERTYPUT, true, MemberKind::Put},
      {29, DISPATCH_METHOD | DISPATCH_PROPERTYGET, true, MemberKind::Get},
      {23, DISPATCH_PROPERTYPUT, false, MemberKind::Put},  // get only
      {0, DISPATCH_METHOD, false, MemberKind::Method},
      {192, DISPATCH_METHOD, false, MemberKind::Method},
      {-3, DISPATCH_PROPERTYPUT, false, MemberKind::Put},
  };
  for (const Case& c : cases) {
    const MemberEntry* m = FindMember(c.id, c.flags);
    EXPECT_EQ(m != nullptr, c.found) << c.id << " " << c.flags;
    // Rows that expect no entry carry a kind only to fill the field; it is not compared.
    if (m && c.found) {
      EXPECT_EQ(m->kind, c.kind) << c.id;
      EXPECT_EQ(m->dispid, c.id);
    }
  }
}

}  // namespace
