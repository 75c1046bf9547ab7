// fenkfos: the door on the FOSSIL-style serial layer.
#include "door/door_main.h"
#include "platform/runtime_error.h"
#include "terminal/terminal.h"

int main(int argc, char** argv) {
  fenk::SelectSerialLayer(fenk::SerialKind::Fossil);
  fenk::platform::ExitProgram(fenk::RunDoor(argc, argv));
}
