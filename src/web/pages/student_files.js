// Files sent to the student: fetched through the browsers' download route and
// saved under their own names.
import { ApiError, session } from "./api.js";

export async function saveFile(fileurl, name) {
  const response = await fetch("/api/Download/PostFile", {
    method: "POST",
    headers: { NET: "web", USERID: session()?.id ?? "" },
    body: fileurl,
    cache: "no-store",
  });
  const type = response.headers.get("Content-Type") || "";
  if (!response.ok || type.startsWith("application/json")) {
    const envelope = type.startsWith("application/json") ? await response.json() : null;
    throw new ApiError(envelope ? envelope.resultMsg : `HTTP ${response.status}`, envelope);
  }
  const url = URL.createObjectURL(await response.blob());
  const a = document.createElement("a");
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}
