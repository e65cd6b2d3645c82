/*
 * Classifies each operation as view or session, and names an operation by its variant index.
 */
#include "actions/remote_operation.h"

#include "actions/vocabulary_shapes.h"

namespace remote {

OperationContract operation_contract(const RemoteOperation& operation) {
    // Four alternatives count as view operations. Connect, Disconnect, SendText, TrustSshHostKey
    // and ForgetSshHostKey fall to Session, as would any alternative not listed here.
    const bool view = std::holds_alternative<operation::ShowConnections>(operation) ||
                      std::holds_alternative<operation::NewConnectionForm>(operation) ||
                      std::holds_alternative<operation::EditConnection>(operation) ||
                      std::holds_alternative<operation::ImportSshConfig>(operation);
    return view ? OperationContract::View : OperationContract::Session;
}

std::string_view variant_name(const RemoteOperation& operation) {
    return json::VariantNames<RemoteOperation>::names[operation.index()];
}

}  // namespace remote
