#include "TADOCommand.h"

#include "TADOConnection.h"

void TADOCommand::Execute() {
    connection_.run(CommandText, false);
}
