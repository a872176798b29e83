// The crew's deployment settings as the page sees them. The build writes
// deploy/deployment.json's values between the markers; the source keeps the same
// values, so the page still opens in a plain browser.
/* exported DEPLOY */
const DEPLOY = /*deploy*/{"crewServer":"https://crew.veldmark.example","homepage":"https://veldmark.example","tokenPrefix":"vdk_"}/*end-deploy*/;
