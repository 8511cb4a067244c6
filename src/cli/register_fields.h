// The processor's registers by the names that test files give them.
#pragma once
#include <cstdint>
#include <span>
#include <string>

// A register: its key (lower case), its largest value and where it lives.
struct RegisterField {
  const char* Key;
  int64_t Max;
  int64_t (*Get)();
  void (*Set)(int64_t);
};

// PC, SS, US, IX, IY, IZ, SX, SY, SZ, UA, the UA latch, IA, IB, IE, TM, KY,
// F, the port's PE and PD, and the interrupt in service.
std::span<const RegisterField> RegisterFields();
// The field of that key, or null.
const RegisterField* FindRegisterField(const std::string& key);
