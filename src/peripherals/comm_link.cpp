/*
 * Routes bytes between the machine and one replaceable endpoint.
 */
#include "peripherals/comm_link.h"

namespace {
// Not owned: it must outlive its registration here.
CommEndpoint* endpoint = nullptr;
}

void SetCommEndpoint(CommEndpoint* e) { endpoint = e; }

int CommNextSendByte() { return endpoint ? endpoint->NextSendByte() : -1; }

void CommReceiveByte(uint8_t byte) {
  if (endpoint) endpoint->ReceiveByte(byte);
}
