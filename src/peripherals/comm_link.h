// The far end of the serial line and of the port's strobe output: the
// serial transfer window. Without an endpoint nothing is sent to the
// machine and what it sends is discarded.
#pragma once
#include <cstdint>

class CommEndpoint {
 public:
  virtual ~CommEndpoint() = default;
  // The next byte for the machine's receiver, or a negative value for none.
  virtual int NextSendByte() = 0;
  // A byte the machine transmitted (serial line or port strobe).
  virtual void ReceiveByte(uint8_t byte) = 0;
};

void SetCommEndpoint(CommEndpoint* endpoint);  // nullptr: the silent default
int CommNextSendByte();
void CommReceiveByte(uint8_t byte);
