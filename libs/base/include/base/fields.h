#pragma once

// A record's fields, listed once beside the record: a name for each and
// where it lies. Every form the record is written in walks the same list
// (the JSON records, the install worker's wire), so a field added to the
// record and to its list reaches all of them with nothing else to write,
// and the guard below stops the build when a member is added and not
// listed.
//
//   struct Progress {
//     std::uint64_t done = 0;
//     ProgressPhase phase = ProgressPhase::Preparing;
//
//     static constexpr auto fields() {
//       return base::fields(base::field("done", &Progress::done),
//                           base::field("phase", &Progress::phase));
//     }
//   };
//
//   // visit(field, a.*field.member, b.*field.member) for each field in order:
//   base::each_field([](const auto& field, auto& in_a, auto& in_b) { ... }, a, b);
//
// Every walk of a list holds it to the record's members first (the guard
// below). A class whose members are private lists them in a public
// fields() all the same, and befriends base::FieldListGuard so that the
// guard can see them.

#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace base {

// How an optional field that holds nothing is written where fields follow
// one another without names (the install worker's wire): its presence,
// then its value when present. A field marked KeepsPlace writes its type's
// default value in place of none, so that it takes the same bytes whatever
// it holds; the records that were first written that way keep their bytes.
enum class Absent { Skipped, KeepsPlace };

template <typename Record, typename Member, Absent WhenAbsent = Absent::Skipped>
struct Field {
  using MemberType = Member;
  static constexpr Absent kWhenAbsent = WhenAbsent;

  std::string_view name;
  Member Record::*member;
};

template <Absent WhenAbsent = Absent::Skipped, typename Record, typename Member>
constexpr Field<Record, Member, WhenAbsent> field(std::string_view name, Member Record::*member) {
  return {name, member};
}

template <typename... Fields>
constexpr std::tuple<Fields...> fields(Fields... each) {
  return {each...};
}

template <typename T>
concept FieldRecord = requires {
  T::fields();
};

template <FieldRecord Record>
inline constexpr std::size_t field_count = std::tuple_size_v<decltype(Record::fields())>;

// Why a structured binding: the language cannot count a class's members,
// and of the known ways round that, aggregate initialisation with a value
// convertible to anything counts aggregates only (the engine's and the
// manifest's errors are classes with private members and constructors),
// and sizeof misses a member that fits into padding. A structured
// binding names exactly as many members as the class has, or does not
// compile, for an aggregate and for a class that befriends this guard
// alike, with g++ 12 and clang 14. So the guard binds the record to as
// many names as its list has fields, and compares the list's member
// pointers pairwise, so that no member stands in the list twice in place of
// another one left out. A build stopped here names the record in its
// "required from" lines: its fields() lacks a member.
struct FieldListGuard {
  template <std::size_t N, typename Record>
  static constexpr auto binds(Record& record) {
    if constexpr (N == 1) {
      [[maybe_unused]] auto& [a] = record;
    } else if constexpr (N == 2) {
      [[maybe_unused]] auto& [a, b] = record;
    } else if constexpr (N == 3) {
      [[maybe_unused]] auto& [a, b, c] = record;
    } else if constexpr (N == 4) {
      [[maybe_unused]] auto& [a, b, c, d] = record;
    } else if constexpr (N == 5) {
      [[maybe_unused]] auto& [a, b, c, d, e] = record;
    } else if constexpr (N == 6) {
      [[maybe_unused]] auto& [a, b, c, d, e, f] = record;
    } else if constexpr (N == 7) {
      [[maybe_unused]] auto& [a, b, c, d, e, f, g] = record;
    } else if constexpr (N == 8) {
      [[maybe_unused]] auto& [a, b, c, d, e, f, g, h] = record;
    } else if constexpr (N == 9) {
      [[maybe_unused]] auto& [a, b, c, d, e, f, g, h, i] = record;
    } else if constexpr (N == 10) {
      [[maybe_unused]] auto& [a, b, c, d, e, f, g, h, i, j] = record;
    } else if constexpr (N == 11) {
      [[maybe_unused]] auto& [a, b, c, d, e, f, g, h, i, j, k] = record;
    } else if constexpr (N == 12) {
      [[maybe_unused]] auto& [a, b, c, d, e, f, g, h, i, j, k, l] = record;
    } else if constexpr (N == 13) {
      [[maybe_unused]] auto& [a, b, c, d, e, f, g, h, i, j, k, l, m] = record;
    } else if constexpr (N == 14) {
      [[maybe_unused]] auto& [a, b, c, d, e, f, g, h, i, j, k, l, m, n] = record;
    } else if constexpr (N == 15) {
      [[maybe_unused]] auto& [a, b, c, d, e, f, g, h, i, j, k, l, m, n, o] = record;
    } else if constexpr (N == 16) {
      [[maybe_unused]] auto& [a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p] = record;
    } else {
      static_assert(N <= 16, "a record of more fields needs its branch above");
    }
    return std::true_type{};
  }

  template <typename A, typename B>
  static constexpr bool same_member(const A& a, const B& b) {
    if constexpr (std::is_same_v<decltype(a.member), decltype(b.member)>) {
      return a.member == b.member;
    } else {
      return false;
    }
  }

  template <typename Record>
  static constexpr bool each_member_once() {
    constexpr auto list = Record::fields();
    return std::apply(
        [](const auto&... field) {
          const auto once = [&](const auto& one) {
            return ((same_member(one, field) ? 1 : 0) + ...) == 1;
          };
          return (once(field) && ...);
        },
        list);
  }
};

// The return type of binds() is found only by compiling its body, so
// naming it here compiles the binding for this record.
template <FieldRecord Record>
inline constexpr bool binds_as_listed =
    decltype(FieldListGuard::binds<field_count<Record>>(std::declval<Record&>()))::value;

template <FieldRecord Record>
inline constexpr bool lists_every_member =
    FieldListGuard::each_member_once<Record>() && binds_as_listed<Record>;

// The list of a record's fields, held to the record's members first: every
// walk of a list takes it here, so that a record whose list lacks a member
// stops the build of whatever walks it.
template <FieldRecord Record>
constexpr auto field_list() {
  static_assert(lists_every_member<Record>, "the record's fields() names a member twice");
  return Record::fields();
}

// visit(field, (records.*field.member)...) for each field of the list, in
// its order; the records are all of one type, const or not.
template <typename Visit, typename Record, typename... Records>
requires FieldRecord<std::remove_const_t<Record>>
constexpr void each_field(Visit&& visit, Record& record, Records&... records) {
  const auto one = [&](const auto& field) {
    visit(field, record.*field.member, records.*field.member...);
  };
  std::apply([&](const auto&... field) { (one(field), ...); },
             field_list<std::remove_const_t<Record>>());
}

}  // namespace base
