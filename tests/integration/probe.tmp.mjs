import { withChainServer } from './lib/chain.mjs';
import { toolText } from './lib/harness.mjs';
await withChainServer(async (chain, server) => {
  await chain.anvil.rpc('anvil_setCode', [chain.addresses.usdc, '0x60006000fd']);
  console.log(toolText(await server.callTool('approve_trading', {})));
  await chain.anvil.rpc('anvil_setCode', [chain.addresses.usdc, '0x']);
  console.log(toolText(await server.callTool('get_wallet', {})));
  await chain.anvil.rpc('anvil_setCode', [chain.addresses.market, '0x']);
  console.log(toolText(await server.callTool('set_auto_redeem', {enabled: true})));
  await chain.anvil.rpc('anvil_setBalance', [chain.wallet.address, '0x0']);
  console.log(toolText(await server.callTool('set_auto_redeem', {enabled: true})));
});
