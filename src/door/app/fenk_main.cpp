// fenk: the door on the virtual 8250 serial driver.
#include "door/door_main.h"
#include "platform/runtime_error.h"
#include "terminal/terminal.h"

int main(int argc, char** argv) {
  fenk::SelectSerialLayer(fenk::SerialKind::Uart);
  fenk::platform::ExitProgram(fenk::RunDoor(argc, argv));
}
