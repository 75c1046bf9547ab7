// serial.h's operations, carried out by the layer the program chose.
#include "terminal/serial.h"

#include "terminal/serial_layers.h"
#include "terminal/terminal.h"

namespace fenk {
namespace {
SerialKind selectedLayer = SerialKind::Uart;
bool Fossil() { return selectedLayer == SerialKind::Fossil; }
}  // namespace

void SelectSerialLayer(SerialKind kind) { selectedLayer = kind; }
SerialKind CurrentSerialLayer() { return selectedLayer; }

void OpenComPort(int port) { Fossil() ? fossil::OpenComPort(port) : uart::OpenComPort(port); }
void CloseComPort() { Fossil() ? fossil::CloseComPort() : uart::CloseComPort(); }
void SendString(const std::string& text) { Fossil() ? fossil::SendString(text) : uart::SendString(text); }
bool RemoteCharReady() { return Fossil() ? fossil::RemoteCharReady() : uart::RemoteCharReady(); }
char ReadRemoteChar() { return Fossil() ? fossil::ReadRemoteChar() : uart::ReadRemoteChar(); }
bool SerialCarrier() { return Fossil() ? fossil::SerialCarrier() : uart::SerialCarrier(); }
void DrainOutput() { Fossil() ? fossil::DrainOutput() : uart::DrainOutput(); }
void ThrottleOutput() { Fossil() ? fossil::ThrottleOutput() : uart::ThrottleOutput(); }
void LowerDtr() { Fossil() ? fossil::LowerDtr() : uart::LowerDtr(); }
void RaiseDtr() { Fossil() ? fossil::RaiseDtr() : uart::RaiseDtr(); }
void ClearSerialQueues() { Fossil() ? fossil::ClearSerialQueues() : uart::ClearSerialQueues(); }

}  // namespace fenk
