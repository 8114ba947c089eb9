// The message server's library is empty until the server core lands; this keeps the target buildable.
namespace msghub_placeholder {
int unused = 0;
}
